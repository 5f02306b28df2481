// A flat colour faded by window depth: transparent below minZ, the full colour
// from maxZ on, a linear alpha ramp in between.
uniform vec4 color;
uniform float minZ;
uniform float maxZ;

void main()
{
    float z = gl_FragCoord.z;
    if (z < minZ)
        gl_FragColor = vec4(color.rgb, 0.0);
    else if (z >= maxZ)
        gl_FragColor = color; // also when minZ == maxZ, where the ramp has no width
    else
        gl_FragColor = vec4(color.rgb, color.a * (z - minZ) / (maxZ - minZ));
}
