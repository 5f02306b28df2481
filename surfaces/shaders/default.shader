// Common vertex stage: the fixed-function transform with an extra matrix
// between projection and model-view (the identity when not needed).
uniform mat4 poseProjectionView;

void main()
{
    gl_FrontColor = gl_Color;
    gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
    gl_Position = gl_ProjectionMatrix * poseProjectionView * gl_ModelViewMatrix * gl_Vertex;
}
